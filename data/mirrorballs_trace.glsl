// What the flat and the 3D mirror balls share: eight balls traced exactly
// (no marching), each hit lit by one light and split into a reflected ray
// and, by "refract_factor", a ray refracted through the ball with Fresnel's
// share going to the reflection. Rays that leave the balls see the
// surroundings, which each program supplies by defining surroundings().
// "max_iterations" bounds the steps of one pixel's path.
// Ball space is the balls' own: centres about 2.6 from the origin, radii
// near 1.
const int max_balls = 8;

uniform vec4 balls[max_balls];
uniform vec4 ball_color[max_balls];
uniform int n_balls;
uniform int max_reflections;
uniform int max_refractions;
uniform int max_iterations;
uniform float diffuse_factor;
uniform float refract_factor;
uniform float index_of_refraction;
uniform vec2 scale;
uniform vec3 center;
// Set for both programs; only the 3D one looks through the camera.
uniform mat4 inverse_projection_matrix;
uniform mat4 world_eye_matrix;

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;

// The balls at rest are the corners of a cube of edge 3 (at 2.6 from the
// centre) with radii up to 1.2: nothing lies beyond this.
const float scene_radius = 3.9;
// From the upper left, over the viewer's shoulder (unit length).
const vec3 light_dir = vec3(-0.370352, -0.560532, 0.740704);

vec3 surroundings(vec3 dir)
{
	return vec3(0.0);
}

// The nearest ball in front of the ray and the distance to it; a ball
// index of -1 when there is none. The ball the ray leaves is skipped: from
// a convex ball nothing leads back into itself.
vec2 nearest_ball(vec3 origin, vec3 dir, int skip)
{
	float nearest = 1e30;
	float index = -1.0;
	for(int i=0; i<n_balls; ++i)
	{
		vec3 oc = origin-balls[i].xyz;
		float b = dot(oc, dir);
		// The squared radius less the squared distance of the centre from
		// the ray: b*b-dot(oc, oc) would lose most of its digits for a
		// distant eye, putting hits off the sphere.
		vec3 across = oc-b*dir;
		float disc = balls[i].w*balls[i].w-dot(across, across);
		if(i!=skip && disc>0.0)
		{
			float t = -b-sqrt(disc);
			if(t>0.0 && t<nearest)
			{
				nearest = t;
				index = float(i);
			}
		}
	}
	return vec2(nearest, index);
}

// The light the ray brings back; dir is of unit length. One path is
// followed through the balls, the stronger of the reflected and the
// refracted ray at each hit; the weaker one only looks out at the
// surroundings. Past max_reflections or max_refractions the path looks
// out the same way.
vec3 trace_balls(vec3 origin, vec3 dir)
{
	// Rays that miss the whole group cost one test.
	float b = dot(origin, dir);
	float far = dot(origin, origin)-scene_radius*scene_radius;
	if(b*b-far<=0.0 || (b>0.0 && far>0.0))
		return surroundings(dir);

	vec3 color = vec3(0.0);
	vec3 weight = vec3(1.0);
	int skip = -1;
	int reflections = 0;
	int refractions = 0;
	float r0 = (index_of_refraction-1.0)/(index_of_refraction+1.0);
	r0 *= r0;
	for(int n=0; n<max_iterations; ++n)
	{
		vec2 hit = nearest_ball(origin, dir, skip);
		int ball = int(hit.y);
		if(ball<0)
		{
			color += weight*surroundings(dir);
			break;
		}
		vec3 ball_center = balls[ball].xyz;
		float radius = balls[ball].w;
		vec3 point = origin+dir*hit.x;
		vec3 normal = (point-ball_center)/radius;
		vec3 base = ball_color[ball].rgb;
		vec3 mirrored = reflect(dir, normal);
		float lambert = max(dot(normal, light_dir), 0.0);
		float highlight = pow(max(dot(mirrored, light_dir), 0.0), 48.0);
		color += weight*(diffuse_factor*base*(0.12+0.88*lambert)+vec3(highlight*0.6));

		// Mirrors take a touch of the ball's colour (its alpha says how
		// much), glass takes all of it.
		vec3 rest = weight*(1.0-diffuse_factor)*mix(vec3(1.0), base, ball_color[ball].a);
		// Clamped above too: a ray meeting the ball head-on may give a
		// cosine a rounding above 1, and pow() of a negative number is
		// not a number, which became a black or white speck.
		float fresnel = r0+(1.0-r0)*pow(1.0-clamp(dot(-dir, normal), 0.0, 1.0), 5.0);
		float through = refract_factor*(1.0-fresnel);
		vec3 back = rest*(1.0-through);
		vec3 onward = rest*through*base;
		if(max(rest.r, max(rest.g, rest.b))<0.01)
			break;

		// In along the refracted direction, straight across the ball and
		// out again; where the way out is closed (total internal
		// reflection) the ray leaves unbent.
		vec3 inside = refract(dir, normal, 1.0/index_of_refraction);
		vec3 exit_point = point-inside*(2.0*radius*dot(normal, inside));
		vec3 exit_normal = (exit_point-ball_center)/radius;
		vec3 out_dir = refract(inside, -exit_normal, index_of_refraction);
		if(dot(out_dir, out_dir)<0.5)
			out_dir = inside;
		out_dir = normalize(out_dir);

		bool refracting = through>0.5;
		if(refracting ? refractions>=max_refractions : reflections>=max_reflections)
		{
			color += back*surroundings(mirrored)+onward*surroundings(out_dir);
			break;
		}
		skip = ball;
		if(refracting)
		{
			color += back*surroundings(mirrored);
			origin = exit_point;
			dir = out_dir;
			weight = onward;
			++refractions;
		}
		else
		{
			if(through>0.0)
				color += onward*surroundings(out_dir);
			origin = point;
			dir = mirrored;
			weight = back;
			++reflections;
		}
	}
	return color;
}
