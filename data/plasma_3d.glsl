// The plasma as a terraced relief floating over the magazine, seen through
// the camera: "layers" planes stacked "depth" high above the plane
// "surface" (n.xyz.p+w = 0), each one filled where the plasma's level
// reaches its height. The relief covers a page-shaped patch of "scale"
// times relief_size around "center", in the plane's x and y (world x and y:
// the surface lies flat).
import plasma_waves;

// Half the height of the patch in world units: a page of 2 becomes 0.24,
// about as large as the hologram over it (chosen by eye).
const float relief_size = 0.16;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	// Points on the near plane are affine in the corner's coordinates, so
	// the ray towards them can be interpolated.
	vec4 near_point = inverse_projection_matrix*vec4(vertex.xy, -1.0, 1.0);
	out vec3 ray_dir = mat3(world_eye_matrix)*(near_point.xyz/near_point.w);
	out vec3 ray_origin = world_eye_matrix[3].xyz;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
void main()
{
	frag_color = vec4(0.0);
	vec3 normal = surface.xyz;
	float approach = dot(normal, ray_dir);
	float above = dot(normal, ray_origin)+surface.w;
	// Only a relief seen from above, and no work for rays that miss it.
	if(approach>=0.0 || above<=0.0)
		return;
	vec2 top = (ray_origin+ray_dir*((depth-above)/approach)).xy;
	vec2 bottom = (ray_origin+ray_dir*(-above/approach)).xy;
	vec2 extent = scale*relief_size;
	vec2 lo = min(top, bottom)-center;
	vec2 hi = max(top, bottom)-center;
	if(any(greaterThan(lo, extent)) || any(lessThan(hi, -extent)))
		return;

	float step_height = depth/float(layers);
	for(int i=0; i<layers; ++i)
	{
		float height = depth-float(i)*step_height;
		vec2 p = (ray_origin+ray_dir*((height-above)/approach)).xy-center;
		if(any(greaterThan(abs(p), extent)))
			continue;
		vec2 page = p/relief_size;
		float level = plasma_level(page);
		if(min(abs(level)*1.4, 1.0)*depth>=height)
		{
			// Lower terraces darker, and the patch's border fades out.
			vec2 border = 1.0-smoothstep(extent*0.9, extent, abs(p));
			float shade = (0.45+0.55*height/depth)*border.x*border.y;
			frag_color = vec4(plasma_color(level)*shade, 1.0);
			return;
		}
	}
}
